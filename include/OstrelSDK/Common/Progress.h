/// \file
/// Progress reporting: the Progress sink interface, the Progressable base of operations
/// that report progress, and ConsoleProgress, a progress bar on standard output.

#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_COMMON_PROGRESS_H_
#define OSTRELSDK_COMMON_PROGRESS_H_

#include <string>

#include "OstrelSDK/Common/Export.h"

namespace OstrelSDK {
namespace Common {

/// Receives the progress of one operation at a time: OnBegin, any number of OnRun,
/// then OnEnd (or OnError). A sink is driven by one thread at a time.
class OSTREL_COMMON_API Progress {
 public:
  /// No data.
  Progress();
  /// Nothing to copy.
  /// \param other  the sink to copy
  Progress(const Progress& other);
  /// Nothing to copy.
  /// \param other  the sink to copy
  /// \return this sink
  Progress& operator=(const Progress& other);
  /// Virtual, for the implementations.
  virtual ~Progress();

  /// The operation will report total steps.
  /// \param total  the number of steps, 0 or more
  virtual void OnBegin(int total) = 0;
  /// The operation has finished.
  virtual void OnEnd() = 0;
  /// The operation reached step.
  /// \param step  the number of the step just reached, counted from 0
  virtual void OnRun(int step) = 0;
  /// The operation has failed; no OnEnd follows.
  virtual void OnError() = 0;
};

/// Base of operations that report progress: Begin, Run, End and Error forward to the
/// attached sink, or do nothing without one. The sink is not owned.
///
/// The application keeps the sink alive while it is attached; nothing here throws.
class OSTREL_COMMON_API Progressable {
 public:
  /// No sink attached.
  Progressable();
  /// Attaches progress, which may be null.
  /// \param progress  the sink to report to, or null for none
  explicit Progressable(Progress* progress);
  /// Copies share the sink.
  /// \param other  the operation whose sink to share
  Progressable(const Progressable& other);
  /// Shares the sink of other.
  /// \param other  the operation whose sink to share
  /// \return this object
  Progressable& operator=(const Progressable& other);
  /// Does nothing; the sink is not touched.
  virtual ~Progressable();

  /// Attaches, replaces or (with null) detaches the sink; the previous one is not told.
  /// \param progress  the new sink, or null
  void SetProgress(Progress* progress);
  /// The attached sink.
  /// \return the sink, or null when none is attached
  Progress* GetProgress() const;

 protected:
  /// Calls OnBegin(total) on the sink, if one is attached.
  /// \param total  the number of steps the operation will report
  virtual void Begin(int total);
  /// Calls OnEnd() on the sink, if one is attached.
  virtual void End();
  /// Calls OnRun(step) on the sink, if one is attached.
  /// \param step  the number of the step just reached
  virtual void Run(int step);
  /// Calls OnError() on the sink, if one is attached.
  virtual void Error();

 private:
  Progress* progress;
};

/// A 20-mark progress bar on standard output:
///
///     description
///      ALL\t# # ... # [100%]
///      NOW\t# # ...          (one mark every total / 20 + 1 steps, completed by OnEnd)
///
/// Standard output is flushed after every mark; output failures are not reported. No
/// locking: the bar interleaves with anything else written to standard output.
class OSTREL_COMMON_API ConsoleProgress : public Progress {
 public:
  /// Stores the description; total and marks 0. Serves as the default constructor.
  /// Not explicit: the kit's interface allows `ConsoleProgress p = std::string("...");`.
  /// \param description  the title line that OnBegin prints
  // cppcheck-suppress noExplicitConstructor
  ConsoleProgress(std::string description = "");
  /// Copies the description, the total and the marks printed.
  /// \param other  the bar to copy
  ConsoleProgress(const ConsoleProgress& other);
  /// Copies the description, the total and the marks printed.
  /// \param other  the bar to copy
  /// \return this bar
  ConsoleProgress& operator=(const ConsoleProgress& other);
  /// Prints nothing.
  ~ConsoleProgress() override;

  /// Printed at the next OnBegin.
  /// \param description  the new title line
  void SetDescription(std::string description);

  /// Prints the description, the reference line and " NOW\t", and starts a new bar.
  /// \param total  the number of steps; 0 makes every OnRun print a mark
  void OnBegin(int total) override;
  /// Fills the bar to 20 marks, prints "[100%]" and a line end, and clears the error
  /// state of standard output.
  void OnEnd() override;
  /// Prints a mark (and flushes) when step is a multiple of the interval (total / 20 + 1);
  /// marks beyond 20 are printed as they come.
  /// \param step  the number of the step just reached
  void OnRun(int step) override;
  /// Does nothing; the bar stays unfinished.
  void OnError() override;

 private:
  std::string description;
  int total;
  int marksPrinted;
};

}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_PROGRESS_H_
