/*
 * Hands the arguments, converted by utf8Args, to runMain and returns its result.
 */
#include "app/entry.h"
#include "base/utf8_path.h"

int main(int argc, char** argv) { return vesk::app::runMain(vesk::base::utf8Args(argc, argv)); }
