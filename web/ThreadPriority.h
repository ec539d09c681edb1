#pragma once

namespace kvortel {

// Puts the calling thread below the station's: a tenth of the station's share of the processor
// while both want it, and never preempting it on waking, so that on a small box what the web page
// does (a flood of visitors, password checks, history questions) takes what the line leaves, not
// what it needs.
void LowerThisThreadBelowTheStation();

}  // namespace kvortel
