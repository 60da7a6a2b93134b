// The yardstick for a second launch: a bare GApplication that, as the running
// instance, stays up and prints "ready", and as a later launch hands its command
// line to the running one and exits.
#include <gio/gio.h>
#include <cstdio>

static int on_command_line(GApplication* application, GApplicationCommandLine* line,
                           gpointer data) {
  static_cast<void>(application);
  static_cast<void>(data);
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &argc);
  if (g_application_command_line_get_is_remote(line)) fprintf(stderr, "handed over: %d\n", argc);
  g_strfreev(argv);
  return 0;
}

static void on_activate_hold(GApplication* application, gpointer data) {
  static_cast<void>(data);
  g_application_hold(application);
  fprintf(stderr, "ready\n");
}

int main(int argc, char** argv) {
  const char* id = g_getenv("BARE_HANDOVER_ID");
  GApplication* application = g_application_new(id != nullptr ? id : "org.example.BareHandover",
                                                G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), nullptr);
  g_signal_connect(application, "startup", G_CALLBACK(on_activate_hold), nullptr);
  int status = g_application_run(application, argc, argv);
  g_object_unref(application);
  return status;
}
