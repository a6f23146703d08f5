# The agent as it runs: agent/ bundled by bundle-agent.mjs into <build>/agent (cli.mjs, its
# package.json and its modules), the folder that this build's application, its tests and the
# package run. Made again when a source of the agent, its lock or its installed packages change.
find_program(TARNWICK_NODE node)
if(NOT TARNWICK_NODE)
    message(FATAL_ERROR "Node.js bundles the agent and runs it, and is not installed: run scripts/setup")
endif()
set(TARNWICK_AGENT_BUNDLE ${PROJECT_BINARY_DIR}/agent)
# The notices and licences of the npm packages in the bundle, for the package's copyright file.
set(TARNWICK_AGENT_NOTICES ${PROJECT_BINARY_DIR}/resources/agent-notices.txt)
file(GLOB TARNWICK_AGENT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/agent/*.mjs)
set(TARNWICK_AGENT_INPUTS ${TARNWICK_AGENT_SOURCES} ${PROJECT_SOURCE_DIR}/agent/package.json
    ${PROJECT_SOURCE_DIR}/agent/package-lock.json ${CMAKE_CURRENT_LIST_DIR}/bundle-agent.mjs)
# scripts/setup writes this after each npm ci.
set(TARNWICK_AGENT_INSTALLED ${PROJECT_SOURCE_DIR}/agent/node_modules/.tarnwick-lock.sha256)
if(EXISTS ${TARNWICK_AGENT_INSTALLED})
    list(APPEND TARNWICK_AGENT_INPUTS ${TARNWICK_AGENT_INSTALLED})
endif()
add_custom_command(OUTPUT ${TARNWICK_AGENT_BUNDLE}/cli.mjs ${TARNWICK_AGENT_NOTICES}
    COMMAND ${TARNWICK_NODE} ${CMAKE_CURRENT_LIST_DIR}/bundle-agent.mjs ${PROJECT_SOURCE_DIR}/agent
        ${TARNWICK_AGENT_BUNDLE} ${TARNWICK_AGENT_NOTICES}
    DEPENDS ${TARNWICK_AGENT_INPUTS}
    COMMENT "Bundling the agent into ${TARNWICK_AGENT_BUNDLE}" VERBATIM)
add_custom_target(tarnwick_agent ALL DEPENDS ${TARNWICK_AGENT_BUNDLE}/cli.mjs)
