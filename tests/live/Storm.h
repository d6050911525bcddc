// The storm both the normal and the AddressSanitizer live tests run.
#pragma once

#include "LiveServer.h"

namespace vorbel::live {

// 8 units and 200 texts, broken ones among them; units freed with their
// compiles in flight (in the text's own bundle and on their own) and new
// ones made meanwhile; /status answered throughout. Checks with GoogleTest
// that the server lives, that every unit plays the last text it was sent
// and that standard output holds exactly the expected failure lines.
void runStorm(LiveServer& server);

} // namespace vorbel::live
