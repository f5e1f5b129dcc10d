// Progress reporting: the Progress sink interface, the Progressable base of operations
// that report progress, and ConsoleProgress, a progress bar on standard output.

#ifndef OSTRELSDK_COMMON_PROGRESS_H_
#define OSTRELSDK_COMMON_PROGRESS_H_

#include <string>

#include "OstrelSDK/Common/Export.h"

namespace OstrelSDK {
namespace Common {

// Receives the progress of one operation at a time.
class OSTREL_COMMON_API Progress {
 public:
  Progress();
  Progress(const Progress& other);
  Progress& operator=(const Progress& other);
  virtual ~Progress();

  // The operation will report total steps.
  virtual void OnBegin(int total) = 0;
  virtual void OnEnd() = 0;
  // The operation reached step.
  virtual void OnRun(int step) = 0;
  virtual void OnError() = 0;
};

// Base of operations that report progress: Begin, Run, End and Error forward to the
// attached sink, or do nothing without one. The sink is not owned.
class OSTREL_COMMON_API Progressable {
 public:
  Progressable();
  explicit Progressable(Progress* progress);
  // Copies share the sink.
  Progressable(const Progressable& other);
  Progressable& operator=(const Progressable& other);
  virtual ~Progressable();

  // Attaches, replaces or (with null) detaches the sink; the previous one is not told.
  void SetProgress(Progress* progress);
  Progress* GetProgress() const;

 protected:
  virtual void Begin(int total);
  virtual void End();
  virtual void Run(int step);
  virtual void Error();

 private:
  Progress* progress;
};

// A 20-mark progress bar on standard output:
//   description
//    ALL\t# # ... # [100%]
//    NOW\t# # ...          (one mark every total / 20 + 1 steps, completed by OnEnd)
class OSTREL_COMMON_API ConsoleProgress : public Progress {
 public:
  // Not explicit: the kit's interface allows ConsoleProgress p = std::string("...").
  // cppcheck-suppress noExplicitConstructor
  ConsoleProgress(std::string description = "");
  ConsoleProgress(const ConsoleProgress& other);
  ConsoleProgress& operator=(const ConsoleProgress& other);
  ~ConsoleProgress() override;

  // Printed at the next OnBegin.
  void SetDescription(std::string description);

  // Prints the description, the reference line and " NOW\t".
  void OnBegin(int total) override;
  // Fills the bar to 20 marks, prints "[100%]" and a line end, and clears the error
  // state of standard output.
  void OnEnd() override;
  // Prints a mark (and flushes) when step is a multiple of the interval.
  void OnRun(int step) override;
  // Does nothing; the bar stays unfinished.
  void OnError() override;

 private:
  std::string description;
  int total;
  int marksPrinted;
};

}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_PROGRESS_H_
