// The script language's text tools in one place: importing this also hands the condition
// evaluator to the expander (for $iif).
export { expand, lookupVar } from './expand.js';
export { evalCond } from './cond.js';
export { calc, formatNumber } from './calc.js';
export { wild } from './wild.js';
