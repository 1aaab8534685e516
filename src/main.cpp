#include <string>
#include <vector>

#include "app/entry.h"

int main(int argc, char** argv) {
  return vesk::app::runMain(std::vector<std::string>(argv, argv + argc));
}
