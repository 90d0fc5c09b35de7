// The caller of a test's run: the door layer's record changed in place, as a reading
// of the drop files would have left it.
#pragma once

#include <functional>

#include "door/drop_files.h"

namespace support {

// change gets a copy of `CallerInfo()`, which then becomes the caller.
void ChangeCaller(const std::function<void(CallerRecord&)>& change);

}  // namespace support
