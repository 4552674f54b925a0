// An environment variable set for the programs a test starts, for as long as the guard lives.
#pragma once

#include <cstdlib>
#include <string>

struct environment_setting {
    environment_setting(const char* variable, const std::string& value) : name(variable)
    {
        setenv(name, value.c_str(), 1);
    }
    ~environment_setting() { unsetenv(name); }
    environment_setting(const environment_setting&) = delete;
    environment_setting& operator=(const environment_setting&) = delete;

    const char* name;
};
