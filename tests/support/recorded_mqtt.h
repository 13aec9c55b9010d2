// The MQTT output without a broker: it runs on a stand-in of libmosquitto's functions that takes
// every connect at once and writes each message the output hands it to a file, one line each,
// in order: "will TOPIC retained PAYLOAD" for the last will, "TOPIC PAYLOAD" for a message, with
// "retained" after the topic for a retained one.
#pragma once

#include <memory>
#include <string>

#include "outputs/output.h"

// The MQTT output of the default settings (broker 127.0.0.1, prefix meteobcn, discovery under
// homeassistant), appending what it publishes to the file at path. One at a time in a process.
std::unique_ptr<Output> RecordedMqttOutput(const std::string& path);
