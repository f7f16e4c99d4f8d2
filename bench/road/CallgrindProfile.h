// Instruction counts of a callgrind output file (one part, event Ir) by shared object: each object's
// own instructions, and the inclusive instructions of the calls from one object into another.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

class CallgrindProfile {
  public:
    // False when the file cannot be read or holds no summary.
    bool Read(const std::string& path) {
        std::ifstream in(path);
        if (!in) return false;
        std::string line, object, calleeObject;
        bool callCost = false;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            if (line.rfind("summary:", 0) == 0) {
                total_ = std::strtoull(line.c_str() + 8, nullptr, 10);
            } else if (line.rfind("ob=", 0) == 0) {
                object = Name(line.substr(3));
                calleeObject = object;
            } else if (line.rfind("cob=", 0) == 0) {
                calleeObject = Name(line.substr(4));
            } else if (line.rfind("fn=", 0) == 0) {
                calleeObject = object;
            } else if (line.rfind("calls=", 0) == 0) {
                callCost = true;
            } else if (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '+' ||
                       line[0] == '-' || line[0] == '*') {
                const unsigned long long cost = Cost(line);
                if (callCost) {
                    if (calleeObject != object) calls_[{object, calleeObject}] += cost;
                    calleeObject = object;
                    callCost = false;
                } else {
                    self_[object] += cost;
                }
            }
        }
        return total_ != 0;
    }

    unsigned long long Total() const { return total_; }
    const std::map<std::string, unsigned long long>& Self() const { return self_; }
    // Inclusive instructions of the calls from an object into another, keyed (caller, callee).
    const std::map<std::pair<std::string, std::string>, unsigned long long>& Calls() const { return calls_; }

  private:
    // "(id) name" defines a compressed name, "(id)" refers to it.
    std::string Name(const std::string& text) {
        if (text.empty() || text[0] != '(') return text;
        const size_t close = text.find(')');
        const std::string id = text.substr(0, close + 1);
        if (close + 2 <= text.size()) names_[id] = text.substr(close + 2);
        return names_[id];
    }

    // A cost line "position Ir": the second field (absent means 0).
    static unsigned long long Cost(const std::string& line) {
        std::istringstream fields(line);
        std::string position;
        unsigned long long ir = 0;
        fields >> position >> ir;
        return ir;
    }

    unsigned long long total_ = 0;
    std::map<std::string, std::string> names_;
    std::map<std::string, unsigned long long> self_;
    std::map<std::pair<std::string, std::string>, unsigned long long> calls_;
};
