// The web views' hardware-acceleration choice from what the machine offers.
#include "shell/rendering.hpp"

#include <gtest/gtest.h>

namespace {

using app_lib::shell::Acceleration;
using app_lib::shell::GraphicsFacts;

TEST(Rendering, CompositesOnTheGpuOnlyWhenTheMachineOffersOne) {
  struct Case {
    GraphicsFacts facts;
    Acceleration expected;
  };
  const Case cases[] = {
      {{.software_forced = false, .render_node = true, .direct_display = true},
       Acceleration::engine_default},
      {{.software_forced = true, .render_node = true, .direct_display = true}, Acceleration::never},
      {{.software_forced = false, .render_node = false, .direct_display = true},
       Acceleration::never},
      // A GPU behind a display that cannot share its buffers (Xvfb, a remote X).
      {{.software_forced = false, .render_node = true, .direct_display = false},
       Acceleration::never},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_lib::shell::acceleration_for(c.facts), c.expected)
        << c.facts.software_forced << c.facts.render_node << c.facts.direct_display;
  }
}

TEST(Rendering, ReadsTheSoftwareSwitchAsMesaDoes) {
  for (const char* yes : {"1", "true", "TRUE", "yes", "Y"}) {
    EXPECT_TRUE(app_lib::shell::env_true(yes)) << yes;
  }
  for (const char* no : {"", "0", "false", "no", "2", "on"}) {
    EXPECT_FALSE(app_lib::shell::env_true(no)) << no;
  }
}

}  // namespace
