#pragma once

// The system's accessibility trust query. This is the stand-in for systems
// without one: it answers what it was last set to (false at start).
namespace platform::accessibility {

struct TrustQuery {
  bool prompt = false;  // let the system ask the user when the program is not trusted
};

bool is_process_trusted(TrustQuery query);

// For tests: the stand-in's answer, and the queries it was given.
void set_trusted(bool trusted);
int prompt_requests();

}  // namespace platform::accessibility
