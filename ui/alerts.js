// Alerts for the user: sounds, title flashing and notifications. Only the entry points exist so
// far; the line and friend handlers already call them where an alert belongs.
export function beep() {}
export function alertUser() {}
