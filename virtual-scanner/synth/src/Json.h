// A small JSON writer: numbers with at most four decimals (fixed, so the text is the same everywhere).
#pragma once

#include <string>

namespace synth {

class Json {
  public:
    Json& Open(char bracket);   // '{' or '['
    Json& Close(char bracket);  // '}' or ']'
    Json& Key(const std::string& name);
    Json& Number(double v);
    Json& Int(long long v);
    Json& Bool(bool v);
    Json& String(const std::string& v);
    Json& Null();
    Json& Numbers(const double* v, size_t n);
    const std::string& Text() const { return text_; }

  private:
    void Comma();
    std::string text_;
    bool first_ = true;
};

}  // namespace synth
