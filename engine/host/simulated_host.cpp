// The simulated host's answers and replies.
#include "engine/host/simulated_host.h"

#include <nlohmann/json.hpp>

#include "engine/services/log.h"

namespace eng {

namespace {

// Seconds of a reply's or an answer's "after": a number, 0 or more.
bool readAfter(const Json& a, double& after) {
  // A missing key succeeds and leaves `after` as it was, so each caller sets its default first: 0
  // for an answer, the "reward" delay for a reply.
  if (!a.contains("after")) return true;
  if (!a["after"].is_number() || !(a["after"].get<double>() >= 0)) return false;
  after = a["after"].get<double>();
  return true;
}

// Appends to `out` as it goes, so an error can leave the list half filled; configure() passes a
// local list and drops it on failure.
Status readReplies(const Json& list, double rewardAfter, std::vector<SimulatedHost::Reply>& out) {
  if (!list.is_array()) return Status::error("simulated host: replies: expected an array");
  size_t n = 0;
  for (const Json& r : list) {
    // Counted before any check, so the first reply is "reply 1" in every message.
    ++n;
    const std::string where = "simulated host: replies: reply " + std::to_string(n) + ": ";
    if (!r.is_object()) return Status::error(where + "expected an object");
    for (auto it = r.begin(); it != r.end(); ++it)
      if (it.key() != "call" && it.key() != "object" && it.key() != "method" && it.key() != "value" &&
          it.key() != "after")
        return Status::error(where + "unknown key " + eng::quoted(it.key()));
    SimulatedHost::Reply reply;
    for (auto [key, field] : {std::pair{"call", &reply.call}, {"object", &reply.object}, {"method", &reply.method}}) {
      if (!r.contains(key) || !r[key].is_string() || r[key].get<std::string>().empty())
        return Status::error(where + "needs a \"" + key + "\" text");
      *field = r[key].get<std::string>();
    }
    if (r.contains("value")) {
      if (!r["value"].is_string()) return Status::error(where + "value: expected a text");
      reply.value = r["value"].get<std::string>();
    }
    // `rewardAfter` is -1 when the settings have no "reward". A delay read from the file cannot be
    // negative, so only a reply without its own "after" can keep that -1 and stay unsent.
    reply.after = rewardAfter;
    if (!readAfter(r, reply.after)) return Status::error(where + "after: seconds, 0 or more");
    out.push_back(std::move(reply));
  }
  return {};
}

}  // namespace

std::vector<SimulatedHost::Reply> SimulatedHost::defaultReplies(double after) {
  return {{"ShowAD_JL", "ADSS", "RVCallBack", "", after}};
}

// Everything is read into locals and moved into the members only after the last check. Messages
// already waiting in pending_ are left alone and still go out.
Status SimulatedHost::configure(const Json& s) {
  if (!s.is_object()) return Status::error("simulated host: expected a JSON object");
  std::vector<Answer> answers;
  double reward = -1;
  for (auto it = s.begin(); it != s.end(); ++it) {
    if (it.key() == "answers") {
      if (!it->is_array()) return Status::error("simulated host: answers: expected an array");
      for (const Json& a : *it) {
        if (!a.is_object() || !a.contains("call") || !a["call"].is_string() || !a.contains("value") ||
            !a["value"].is_string())
          return Status::error("simulated host: each answer needs a \"call\" and a \"value\" text");
        double after = 0;
        if (!readAfter(a, after)) return Status::error("simulated host: after: seconds, 0 or more");
        answers.push_back({a["call"].get<std::string>(), a["value"].get<std::string>(), after});
      }
    } else if (it.key() == "reward") {
      if (!it->is_object() || !it->contains("after") || !(*it)["after"].is_number() || !((*it)["after"].get<double>() >= 0))
        return Status::error("simulated host: reward: expected {\"after\": seconds}");
      reward = (*it)["after"].get<double>();
    } else if (it.key() != "replies") {
      return Status::error("simulated host: unknown key " + eng::quoted(it.key()));
    }
  }
  // Read once "reward" is known: a reply without its own delay takes that one.
  std::vector<Reply> replies;
  // An empty "replies" array counts as given: it removes the default reply as well.
  if (s.contains("replies")) {
    if (Status err = readReplies(s["replies"], reward, replies); !err.ok()) return err;
  } else {
    replies = defaultReplies(reward);
  }
  answers_ = std::move(answers);
  replies_ = std::move(replies);
  return {};
}

// Each matching reply is queued, and one is enough to keep the answers out. A reply with a
// negative delay does not count as a match, so such a call can still be answered from "answers".
void SimulatedHost::call(const HostCallRecord& c) {
  bool replied = false;
  for (const Reply& r : replies_)
    if (r.call == c.method && r.after >= 0) {
      // now_ is the time of the latest tick: with now_ at 10 and a delay of 2, the message is due
      // at 12.
      rewardDue_ = now_ + r.after;
      pending_.push_back({rewardDue_, r.object, r.method, r.value});
      replied = true;
    }
  // An answer is addressed by the call's first two texts, so a call without arguments has nowhere
  // to send one.
  if (replied || c.args.size() != 3) return;
  for (const Answer& a : answers_)
    if (a.call == c.method) pending_.push_back({now_ + a.after, c.args[0], c.args[1], a.value});
}

// `realSeconds` is the running total, not the length of the frame, and due times are compared with
// it directly.
void SimulatedHost::tick(double realSeconds) {
  now_ = realSeconds;
  for (size_t i = 0; i < pending_.size();) {
    // The small tolerance keeps rounding in the sum of time and delay from holding a message back
    // one more frame.
    if (pending_[i].due <= now_ + 1e-9) {
      Pending p = std::move(pending_[i]);
      // The next entry slides into slot i, so i stays put; messages due in the same tick are
      // posted in the order they were queued.
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
      bridge_.post(std::move(p.object), std::move(p.method), std::move(p.value));
    } else {
      ++i;
    }
  }
}

}  // namespace eng
