// GllEngine: the engine behind libgll.dylib. It computes no position: one
// thread reads NMEA from the configured source and relays each epoch as a
// fix to the requests the daemon's requestor has started, with the
// satellites and their C/N0, the UTC model's leap seconds and accuracies
// from GST (else DOP × uere). Aiding and sensor data are counted and logged,
// never used; there are no measurements and no CNTIN.
//
// A session (run) on the engine thread: the registration callback with flag
// 0, the table's create, config for each "GX-" pair in order, start with the
// engine handle, then fixes, sentences and timer ticks to started requests
// and an event after each kick. GlctExit or GlctAbort, called from inside a
// callback, end the session: no request hears anything more, the table's
// destroy is called and the thread ends. The engine owns the request records
// and frees them when the next session starts or the library unloads.
//
// Contract: callbacks run on the engine thread with no engine lock held, so
// the requestor may call back into any entry point. kick() and the aiding
// entry points may come from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gnssengine/Gll.h"
#include "platform/gnssengine/GllConfig.h"
#include "platform/gnssengine/GllJournal.h"
#include "platform/gnssengine/NmeaParser.h"

class GllEngine {
 public:
  static GllEngine& instance();
  ~GllEngine();

  void setRegistration(GllRequestorRegistration callback) { registration_.store(callback); }
  void setAssert(GllAssertCallback callback) { assert_.store(callback); }

  // Starts a session with the configuration at configPath (the default path
  // when empty); -1 while one runs.
  int run(const std::string& configPath = {});
  // Waits for the session's thread to end (tools and tests).
  void join();
  bool running() const { return running_.load(); }

  void kick();
  unsigned long timerMs() const;

  GlctRequest* createRequest(GlctRequestType type, GlEngine* engine);
  int startRequest(GlEngine* engine, GlctRequest* request);
  void stopRequest(GlEngine* engine, GlctRequest* request);
  void stopAllRequests(GlEngine* engine);
  void exit(GlEngine* engine, const char* how, unsigned long reason);

  GllJournal& journal() { return journal_; }
  // Logs an engine line to standard error ("gll: ...").
  static void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

  // Sentences dropped, by parser result (the kOk slot counts the relayed ones).
  std::array<uint64_t, NmeaParser::kResultCount> sentenceCounts() const;
  uint64_t aidingCount() const { return aiding_.load(); }
  void countAiding() { aiding_.fetch_add(1); }

  // The handle handed to the requestor; its operations count and log.
  GlEngine* handle() { return &handle_; }

 private:
  GllEngine();
  void session(GllConfig config);
  void relay(const std::string& line, class NmeaEpoch& epoch);
  void deliverFix(const GL_FIX_STATUS& fix);
  void runPending();
  int64_t nowMs() const;

  enum class Op { kStarted, kStopped };
  struct Request {
    std::unique_ptr<GlctRequest> record;
    bool started = false;
    int64_t lastFixMs = -1;  // epoch time of the last fix delivered (GPS ms)
    int64_t fixes = 0;
    int64_t nextTickMs = 0;
  };

  std::atomic<GllRequestorRegistration> registration_{nullptr};
  std::atomic<GllAssertCallback> assert_{nullptr};
  std::atomic<bool> running_{false};
  std::atomic<bool> exit_{false};
  std::atomic<uint64_t> aiding_{0};
  int kickFd_ = -1;
  int64_t startMs_ = 0;
  int leapSeconds_ = 18;
  std::thread thread_;
  GllJournal journal_;
  GlEngine handle_;
  GpsHalConfig hal_{1, 0};

  mutable std::mutex mutex_;  // the fields below
  std::vector<Request> requests_;
  std::vector<std::pair<GlctRequest*, Op>> pending_;
  std::array<uint64_t, NmeaParser::kResultCount> counts_{};
};
