/* A C host of the Drovel library: logs in to a CAP call server, dials a number,
   waits for the call event line, hangs up and logs out, printing every notice.

     drovel_call SERVER PORT USER PASSWORD NUMBER

   Build against an installed tree with pkg-config:

     cc examples/drovel_call.c $(pkg-config --cflags --libs drovel) -o drovel_call

   The library posts its notices to a window of the window table (libZavUser.so,
   platform/ui/window_c.h): message EVENT_MSG or ERROR_MSG, wParam the length in
   characters, lParam the address of the text (valid until this thread asks for
   its next message: copy what you keep), or 0 for the disconnect notice. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "drovel.h"
#include "platform/ui/window_c.h"

enum { EVENT_MSG = 0x0401, ERROR_MSG = 0x0402, WAIT_MS = 30000 };

/* Waits for the next notice whose text holds needle, printing each one; copies
   the matching text into line. 0 when none came in time. */
static int WaitFor(HWND window, const char* needle, char* line, size_t size) {
  for (;;) {
    ZAVUSER_MSG msg;
    if (ZavUserMsgWaitForWindow(window, WAIT_MS) != ZAVUSER_WAIT_OBJECT_0) return 0;
    if (!ZavUserPeekMessage(&msg, window, 0, 0, ZAVUSER_PM_REMOVE)) continue;
    const char* text = msg.lParam ? (const char*)msg.lParam : "(disconnected)";
    printf("%s %s\n", msg.message == EVENT_MSG ? "event" : "error", text);
    if (strstr(text, needle)) {
      snprintf(line, size, "%s", text);
      return 1;
    }
  }
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: drovel_call SERVER PORT USER PASSWORD NUMBER\n");
    return 2;
  }
  const char* user = argv[3];
  char line[1024];
  HWND window = ZavUserCreateMessageWindow();
  int ok = Login(argv[1], atoi(argv[2]), window, EVENT_MSG, ERROR_MSG, user, argv[4]);
  printf("Login = %d\n", ok);
  if (ok && (ok = WaitFor(window, "Login OK!", line, sizeof line))) {
    Dial(user, argv[5]);
    ok = WaitFor(window, "\tAlerting\t", line, sizeof line);
  }
  if (ok) {
    /* The call event line: [user]\tC\tnumber\tstate\tpersonality\tcall id */
    const char* callId = strrchr(line, '\t') + 1;
    printf("Hangup = %d\n", Hangup(user, callId));
    ok = WaitFor(window, "\tReleased\t", line, sizeof line);
  }
  printf("Logout = %d\n", Logout(user));
  if (ok) ok = WaitFor(window, "Logout OK!", line, sizeof line);
  LogoutAll();
  ZavUserDestroyWindow(window);
  return ok ? 0 : 1;
}
