#pragma once

// A capture device's answer to "print": its clock and the print requests since the cursor.

#include "models/model_json.h"
#include "models/photo.h"

#include <vector>

struct DeviceResponse {
    qint64 timestamp = 0;
    std::vector<Photo> requests;

    // Requires "timestamp" (integer) and "requests" (a list of photo objects); raises
    // ModelError for any other shape.
    static DeviceResponse fromMap(const ordered_json &map);
};
