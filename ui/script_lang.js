// The script language's text tools in one place: importing this also hands the condition
// evaluator to the expander (for $iif).
export { expand, lookupVar } from './script_expand.js';
export { evalCond } from './script_cond.js';
export { calc, formatNumber } from './script_calc.js';
export { wild } from './script_wild.js';
