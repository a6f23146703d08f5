// Which values of a server entry are secrets, so that no text we print carries one: header
// values and the token after their scheme word, a URL's password and query values, values read
// from the keyring, and env values that look secret by their name or their scheme word. Every
// other value stays readable, since a server's complaint often names it ("LOG_LEVEL=error",
// "MY_API_KEY is not set").

export const KEYRING_PREFIX = "keychain:";
// Searched inside the lowercased name of an env variable or header.
const SECRET_WORDS = ["authorization", "token", "secret", "password", "passwd", "api-key", "api_key", "apikey", "cookie", "credential"];
const SCHEME = /^(?:bearer|basic|token)\s+(\S.*)$/i;
// Shorter values would blank ordinary words wherever they occur.
const SHORTEST_SECRET = 3;
const HIDDEN = "[hidden]";

export const isKeyringReference = (value) =>
    typeof value === "string" && value.startsWith(KEYRING_PREFIX) && value.length > KEYRING_PREFIX.length;

export function looksSecret(key, value) {
    if (isKeyringReference(value)) return false;
    const name = String(key).toLowerCase();
    if (SECRET_WORDS.some((word) => name.includes(word))) return true;
    if (name.endsWith("_key") || name.endsWith("-key") || name === "key") return true;
    const text = String(value).toLowerCase();
    return text.startsWith("bearer ") || text.startsWith("basic ");
}

// The value and, after a scheme word ("Bearer abc"), the token alone.
export function secretForms(value) {
    const token = SCHEME.exec(value)?.[1];
    return token ? [value, token] : [value];
}

function decoded(text) {
    try {
        return decodeURIComponent(text.replace(/\+/g, " "));
    } catch {
        return text;
    }
}

export function urlSecrets(url) {
    const secrets = [];
    if (url.password) secrets.push(url.password, decoded(url.password));
    for (const pair of url.search.slice(1).split("&")) {
        const equals = pair.indexOf("=");
        if (equals < 0) continue;
        const value = pair.slice(equals + 1);
        secrets.push(value, decoded(value));
    }
    return secrets;
}

export function headerSecrets(headers) {
    return Object.values(headers).flatMap(secretForms);
}

// Keyring references are left out: the values they name are added once read.
export function envSecrets(env) {
    return Object.entries(env)
        .filter(([key, value]) => looksSecret(key, value))
        .flatMap(([, value]) => secretForms(value));
}

// Replaces every secret that shows up in a text (a server's complaint or an error of the
// protocol library may quote one). The longest go first, so that none is left half shown
// where a shorter one is part of it.
export function redact(text, secrets) {
    const hidden = [...new Set(secrets)]
        .filter((secret) => typeof secret === "string" && secret.length >= SHORTEST_SECRET)
        .sort((a, b) => b.length - a.length);
    let result = String(text);
    for (const secret of hidden) result = result.split(secret).join(HIDDEN);
    return result;
}
