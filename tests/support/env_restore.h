// Saves an environment variable and puts it back when the scope ends: its
// old value, or unset when it had none.
//
//   tdtest::EnvRestore home{"HOME"};
//   ::setenv("HOME", "/tmp/somewhere", 1);   // back as it was at scope end
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace tdtest {

class EnvRestore {
public:
    explicit EnvRestore(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
    }
    ~EnvRestore() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    EnvRestore(const EnvRestore&) = delete;
    EnvRestore& operator=(const EnvRestore&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace tdtest
