/*
 * Builds JSON text by appending to one string. Comma writes a separator before a value unless
 * first_ is set. Open and Key set first_, so the first element and a key's value get no comma;
 * Close clears it, so the next sibling does. The caller must pair the brackets, as nothing here
 * tracks nesting.
 */
#include "Json.h"

#include <cmath>
#include <cstdio>

namespace synth {

void Json::Comma() {
    if (!first_) text_ += ',';
    first_ = false;
}

Json& Json::Open(char bracket) {
    Comma();
    text_ += bracket;
    first_ = true;
    return *this;
}

Json& Json::Close(char bracket) {
    text_ += bracket;
    first_ = false;
    return *this;
}

Json& Json::Key(const std::string& name) {
    String(name);
    text_ += ':';
    first_ = true;
    return *this;
}

Json& Json::Number(double v) {
    Comma();
    if (!std::isfinite(v)) {
        text_ += "null";
        return *this;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    // 2.0000 is down to "2." by now, so the bare point goes too; 1.5000 stopped at 1.5.
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A tiny negative such as -0.00001 prints as -0.0000 and trims to -0.
    if (s == "-0") s = "0";
    text_ += s;
    return *this;
}

Json& Json::Int(long long v) {
    Comma();
    text_ += std::to_string(v);
    return *this;
}

Json& Json::Bool(bool v) {
    Comma();
    text_ += v ? "true" : "false";
    return *this;
}

Json& Json::Null() {
    Comma();
    text_ += "null";
    return *this;
}

Json& Json::String(const std::string& v) {
    Comma();
    text_ += '"';
    for (unsigned char c : v) {
        if (c == '"' || c == '\\') {
            text_ += '\\';
            text_ += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            text_ += buf;
        } else {
            text_ += char(c);
        }
    }
    text_ += '"';
    return *this;
}

Json& Json::Numbers(const double* v, size_t n) {
    Open('[');
    for (size_t i = 0; i < n; ++i) Number(v[i]);
    return Close(']');
}

}  // namespace synth
