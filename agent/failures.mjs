// Failures of reaching a server in words a person can act on, in place of the system's or the
// protocol library's own ("spawn E2BIG", "Streamable HTTP error: …").
import { statSync } from "node:fs";
import { basename } from "node:path";

const MB = 1024 * 1024;

// Where the package runners that servers are most often started with come from on Debian.
const PROVIDERS = {
    npx: "It comes with npm: install Debian's npm package (sudo apt install npm), then try again.",
    npm: "It comes with npm: install Debian's npm package (sudo apt install npm), then try again.",
    uvx: "It comes with uv, which Debian does not package: install uv as its makers describe at docs.astral.sh/uv, then try again.",
    uv: "It comes with uv, which Debian does not package: install uv as its makers describe at docs.astral.sh/uv, then try again.",
    docker: "It comes with Docker: install Debian's docker.io package (sudo apt install docker.io), then try again.",
};

// What stands at a path: "folder", "other", or undefined for nothing.
const standing = (path) => {
    try {
        return statSync(path).isDirectory() ? "folder" : "other";
    } catch {
        return undefined;
    }
};

function missingCommand(command) {
    const provider = PROVIDERS[basename(command)];
    return provider ? `The command ${command} was not found. ${provider}` : `The command ${command} was not found.`;
}

// Why a stdio server's process could not be started, or undefined when the error is no such
// failure. The system names neither a missing working folder nor which limit was passed.
export function startFailure(error, { command, cwd }) {
    if (!String(error?.syscall ?? "").startsWith("spawn")) return undefined;
    const folder = cwd === undefined ? "folder" : standing(cwd);
    switch (error.code) {
        case "ENOENT":
        case "ENOTDIR":
            if (folder === undefined)
                return `The working folder ${cwd} does not exist. Create it, or change the server's cwd in the configuration file.`;
            if (folder === "other")
                return `The working folder ${cwd} is not a folder. Change the server's cwd in the configuration file.`;
            return missingCommand(command);
        case "E2BIG":
            return "The server could not be started: its arguments or env values are longer than the system allows (128 KB for any one of them). Shorten them in the configuration file.";
        case "EACCES":
            return `The command ${command} could not be run: permission denied. Check that it is a program and that you may run it.`;
        default:
            return undefined;
    }
}

export const tooLargeText = (limitBytes) =>
    `The server's answer was too large to take: more than ${Math.round(limitBytes / MB)} MB.`;

// What a remote server that refused the request said, taken from the library's text: the body
// of the answer, or the message of a JSON body.
function serverWords(text) {
    const body = /Error POSTing to endpoint:\s*([\s\S]*)$/.exec(text)?.[1]?.trim();
    if (!body) return undefined;
    let value;
    try {
        value = JSON.parse(body);
    } catch {
        return body;
    }
    const words = [value?.error_description, value?.error?.message, value?.message, value?.error].find(
        (candidate) => typeof candidate === "string" && candidate !== "",
    );
    return words;
}

// A remote server's refusal of the request for want of credentials; undefined for any other
// status. The status stays first: the application reads a sign-in refusal from it.
export function refusalText(status, libraryText) {
    let text;
    if (status === 401)
        text = "HTTP 401: The server refused the request: it wants credentials. This app does not sign in to servers; put the server's key or token in its Headers.";
    else if (status === 403)
        text = "HTTP 403: The server refused the request with the credentials it was given. Check the key or token in the server's Headers; this app does not sign in to servers.";
    else return undefined;
    const words = serverWords(libraryText);
    return words ? `${text} The server said: ${words}` : text;
}

// Node's fetch refuses a URL with a user name or password in it.
export function urlCredentialsText(libraryText) {
    if (!/URL that includes credentials/.test(libraryText)) return undefined;
    return "The server's URL holds a user name or password, which cannot be sent that way. Remove them from the URL and put them in the server's Headers instead (an Authorization header).";
}

// npm, Node and most runtimes report a folder they could not make as
// "ENOENT: no such file or directory, mkdir '/home/u/.npm/_cacache'".
const MKDIR_FAILURE = /\b(ENOENT|EROFS|EACCES|EPERM): [^,']*, mkdir '([^']+)'/;
const MKDIR_REASONS = {
    ENOENT: "the folder above it does not exist. Check that HOME names your home folder, or set HOME in the server's env to a folder that exists.",
    EROFS: "the file system is read-only. Set HOME in the server's env to a folder you may write to.",
    EACCES: "permission denied. Check the owner of the folder above it, or set HOME in the server's env to a folder you may write to.",
};
MKDIR_REASONS.EPERM = MKDIR_REASONS.EACCES;

// The folder a server could not create, from the lines of its standard error, with what to
// do; undefined when it names none.
export function folderAdvice(lines) {
    for (let i = lines.length - 1; i >= 0; --i) {
        const found = MKDIR_FAILURE.exec(lines[i]);
        if (found) return `The server could not create the folder ${found[2]}: ${MKDIR_REASONS[found[1]]}`;
    }
    return undefined;
}
