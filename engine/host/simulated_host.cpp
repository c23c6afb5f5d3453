// The simulated host's answers.
#include "engine/host/simulated_host.h"

namespace eng {

std::string SimulatedHost::configure(const Json& s) {
  if (!s.is_object()) return "simulated host: expected a JSON object";
  std::vector<Answer> answers;
  double reward = -1;
  for (auto it = s.begin(); it != s.end(); ++it) {
    if (it.key() == "answers") {
      if (!it->is_array()) return "simulated host: answers: expected an array";
      for (const Json& a : *it) {
        if (!a.is_object() || !a.contains("call") || !a["call"].is_string() || !a.contains("value") ||
            !a["value"].is_string())
          return "simulated host: each answer needs a \"call\" and a \"value\" text";
        double after = 0;
        if (a.contains("after")) {
          if (!a["after"].is_number() || a["after"].get<double>() < 0) return "simulated host: after: seconds, 0 or more";
          after = a["after"].get<double>();
        }
        answers.push_back({a["call"].get<std::string>(), a["value"].get<std::string>(), after});
      }
    } else if (it.key() == "reward") {
      if (!it->is_object() || !it->contains("after") || !(*it)["after"].is_number() || (*it)["after"].get<double>() < 0)
        return "simulated host: reward: expected {\"after\": seconds}";
      reward = (*it)["after"].get<double>();
    } else {
      return "simulated host: unknown key \"" + it.key() + "\"";
    }
  }
  answers_ = std::move(answers);
  rewardAfter_ = reward;
  return {};
}

void SimulatedHost::call(const HostCallRecord& c) {
  if (c.method == "ShowAD_JL" && rewardAfter_ >= 0) {
    rewardDue_ = now_ + rewardAfter_;
    pending_.push_back({rewardDue_, "ADSS", "RVCallBack", ""});
    return;
  }
  if (c.args.size() != 3) return;
  for (const Answer& a : answers_)
    if (a.call == c.method) pending_.push_back({now_ + a.after, c.args[0], c.args[1], a.value});
}

void SimulatedHost::tick(double realSeconds) {
  now_ = realSeconds;
  for (size_t i = 0; i < pending_.size();) {
    if (pending_[i].due <= now_ + 1e-9) {
      Pending p = std::move(pending_[i]);
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      bridge_.post(std::move(p.object), std::move(p.method), std::move(p.value));
    } else {
      ++i;
    }
  }
}

}  // namespace eng
