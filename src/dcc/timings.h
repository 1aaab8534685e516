#pragma once
// The time limits of DCC, fixed in production; tests shorten them.
#include <chrono>

namespace vesk::dcc {

using namespace std::chrono_literals;

struct DccTimings {
  std::chrono::milliseconds dial = 20s;
  std::chrono::milliseconds passiveAcceptWait = 120s;  // the peer dialling us after we accepted
  std::chrono::milliseconds offerAcceptWait = 180s;    // the peer dialling our own active offer
  std::chrono::milliseconds passiveReplyWait = 180s;   // a reply to our own passive offer
  std::chrono::milliseconds offerExpiry = 180s;        // an incoming offer left unanswered
  std::chrono::milliseconds readLimit = 120s;          // each read of received data
  std::chrono::milliseconds writeLimit = 120s;         // each write of sent data
  std::chrono::milliseconds ackRead = 180s;            // each read of an acknowledgement
  std::chrono::milliseconds finalAck = 30s;            // after the last block was written
  std::chrono::milliseconds chatSilence = 30min;
  std::chrono::milliseconds chatWrite = 20s;
  std::chrono::milliseconds ipLookup = 5s;             // each what-is-my-IP request
};

}  // namespace vesk::dcc
