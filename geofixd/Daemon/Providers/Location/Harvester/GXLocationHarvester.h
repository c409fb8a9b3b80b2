// GXLocationHarvester: what other services ask of the location harvester,
// vended as "GXLocationHarvester".
//
// No harvester is vended on this system yet: there is no proxy to send to,
// so sendPrivateMode tells nobody. The harvest subsystem fills this in with
// the adapter's setPrivateMode: sent to the proxy.
//
//   GXLocationHarvester::sendPrivateMode(true);
#pragma once

class GXLocationHarvester {
 public:
  // Asynchronous: returns before the harvester has seen it.
  static void sendPrivateMode(bool /*mode*/) {}
};
