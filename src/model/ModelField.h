#pragma once

// The names of the application model's observed properties, AppModel::Field, for the code that
// names one without needing the whole model.

#include <QtCore/qobjectdefs.h>

namespace tw {

// Holds the enumeration only so that its names are known to the meta-object system.
class ModelFields {
    Q_GADGET

public:
    // One per observed property of AppModel, in declaration order.
    enum class Field {
        loadState,
        saved,
        draft,
        draftGeneration,
        saveError,
        configFileChange,
        selection,
        settingsTab,
        showingAddServer,
        addServerStartsManual,
        confirmingSave,
        tryingTool,
        status,
        supervisorState,
        blocker,
        paused,
        nodeOverride,
        resolvedNode,
        nodeSearched,
        lastDaemonMessage,
        activity,
        inspections,
        inspecting,
        inspectErrors,
        pendingWriteTool,
        pendingBulkWrite,
        discovery,
        isDiscovering,
        phase,
        identity,
        machines,
        machinesLoaded,
        machinesError,
        removalFailure,
        isRegistering,
        isCompletingSignIn,
        accountError,
        registrationError,
        proposedMachineName,
        launchAtLogin,
        launchAtLoginError,
        agentUnresponsive,
        agentProblem,
    };
    Q_ENUM(Field)
};

using ModelField = ModelFields::Field;

} // namespace tw
