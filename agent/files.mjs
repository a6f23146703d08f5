// Files of the agent's own in the state folder: written whole beside their place, flushed,
// then moved in, so that a reader never sees half a file. Only the owner may read them.
import { randomBytes } from "node:crypto";
import { closeSync, fsyncSync, linkSync, mkdirSync, openSync, renameSync, unlinkSync, writeSync } from "node:fs";
import { basename, dirname, join } from "node:path";

// Why a file or folder could not be written, in words a person can act on; the system's own
// text names a temporary file and differs at every attempt.
export function whyNotWritten(error) {
    switch (error?.code) {
        case "EISDIR":
            return "a folder is in its place; remove that folder.";
        case "ENOTDIR":
        case "EEXIST":
            return "a file stands where a folder of that path should be; remove that file.";
        case "EACCES":
        case "EPERM":
            return "permission denied; check the owner and permissions of its folder.";
        case "ENOSPC":
            return "the disk is full.";
        case "EROFS":
            return "the file system is read-only.";
        case "ENOENT":
            return "a folder above it does not exist; check that its path names a folder that exists.";
        default:
            return error instanceof Error ? error.message : String(error);
    }
}

// With keepExisting, a file already at the path stays as it is.
export function writePrivateFile(path, text, { keepExisting = false } = {}) {
    const directory = dirname(path);
    mkdirSync(directory, { recursive: true, mode: 0o700 });
    const temporary = join(directory, `.${basename(path)}.${process.pid}.${randomBytes(4).toString("hex")}.tmp`);
    const fd = openSync(temporary, "wx", 0o600);
    try {
        writeSync(fd, text);
        fsyncSync(fd);
    } catch (error) {
        closeSync(fd);
        unlinkSync(temporary);
        throw error;
    }
    closeSync(fd);
    try {
        if (keepExisting) linkSync(temporary, path);
        else renameSync(temporary, path);
    } catch (error) {
        if (!(keepExisting && error.code === "EEXIST")) {
            unlinkSync(temporary);
            throw error;
        }
    }
    if (keepExisting) unlinkSync(temporary);
}
