/*
 * Builds a DeviceResponse from a decoded map and checks its shape first. A missing or non-integer
 * timestamp, a non-list "requests" or any non-map item throws ModelTypeError. Each item goes
 * through Photo::fromMap.
 */
#include "models/device_response.h"

DeviceResponse DeviceResponse::fromMap(const ordered_json &map) {
    if (!map.is_object())
        throw ModelTypeError("print: expected a map");
    DeviceResponse response;
    const auto timestamp = model_json::optionalInt(map, "timestamp");
    if (!timestamp)
        throw ModelTypeError("\"timestamp\": expected int");
    response.timestamp = *timestamp;
    const ordered_json &requests = model_json::valueAt(map, "requests");
    if (!requests.is_array())
        throw ModelTypeError("\"requests\": expected a list");
    for (const ordered_json &item : requests) {
        if (!item.is_object())
            throw ModelTypeError("\"requests\": expected a list of maps");
        response.requests.push_back(Photo::fromMap(item));
    }
    return response;
}
