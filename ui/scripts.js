// User scripts arrive with the script engine.
export {};
