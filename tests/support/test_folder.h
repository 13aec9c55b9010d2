// A scratch folder of a test's own, named by the process and the test, made afresh.
#pragma once

#include <filesystem>
#include <string>

std::filesystem::path FreshTestFolder(const std::string& prefix);
