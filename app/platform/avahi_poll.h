#pragma once

// avahi's main-loop interface served by the Qt event loop of the calling thread: watches
// are socket notifiers, timeouts single-shot timers. Give it to avahi_client_new() on the
// thread that will use the client; every callback then runs on that thread.

struct AvahiPoll;

const AvahiPoll *avahiQtPoll();
