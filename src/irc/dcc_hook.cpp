// Where CTCP DCC requests go. Until the DCC registry exists an offer is dropped without a line,
// rather than shown as an unknown CTCP the user could not act on.
#include "irc/ctcp.h"

namespace vesk::irc {

void onDCC(Conn&, const std::string&, const std::string&) {}

}  // namespace vesk::irc
