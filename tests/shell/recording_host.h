// A host backend for tests that records each call as "Method|arg|arg|arg".
#pragma once

#include <string>
#include <vector>

#include "engine/host/host.h"

class RecordingHost final : public eng::HostBackend {
 public:
  explicit RecordingHost(std::vector<std::string>& out, bool withArgs = true) : out_(out), withArgs_(withArgs) {}
  void call(const eng::HostCallRecord& c) override {
    std::string line = c.method;
    if (withArgs_)
      for (const auto& a : c.args) line += "|" + a;
    out_.push_back(line);
  }

 private:
  std::vector<std::string>& out_;
  bool withArgs_;
};
