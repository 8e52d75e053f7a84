// Standard input, output and error that a program was started without. A
// closed one would be the number the next open gets (the serial port, an
// eventfd), and output meant for a script or a terminal would go there.
#pragma once

namespace vst {

struct ClosedStandardDescriptors {
    bool input = false;
    bool output = false;
    bool error = false;
};

// Puts /dev/null at each of descriptors 0, 1 and 2 that is not open, so that
// nothing opened later takes its place, and says which were closed. Call
// first in main, before anything opens a file.
ClosedStandardDescriptors guardStandardDescriptors();

} // namespace vst
