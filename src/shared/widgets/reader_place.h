#pragma once
// Where a reader is in a screen that is about to be built anew (a theme switch builds the page
// again in the new colours): how far each scrolling view is scrolled, what each text view has
// selected, the current row of each item view, and the control that holds the keyboard focus.
// Put back on the new screen, built by the same code over the same data, as its content comes in:
// a view whose content still arrives (a long reply laid in by parts over several turns, a list
// waiting for its rows) takes its place once it can hold it. The person's own click, key or wheel
// in the window ends the waiting: from then on the place is theirs to move.
//
//   ReaderPlace place = ReaderPlace::take(oldPage, outerScroll);
//   ... oldPage goes, newPage is built ...
//   place.restore(newPage, outerScroll);
//
// A widget is found again by its path below the page: at each level its class, its object name
// and its rank among the siblings that share both. The rows of a LazyList, made only while in
// view, are found by the item they show.
#include <QString>

#include <utility>
#include <vector>

class QAbstractScrollArea;
class QWidget;

namespace vellumar {

class ReaderPlace {
 public:
  // How long a restored page waits for its content before what is still missing is given up.
  static constexpr int kWaitMs = 10000;

  // The place in `root`, and how far `around` (a scroll area that holds root and stays) is
  // scrolled. Either may be null.
  static ReaderPlace take(QWidget* root, QAbstractScrollArea* around = nullptr);
  // Puts it back on `root` (built anew) and `around`: what can hold it now at once, the rest as
  // it comes in. Nothing happens when the place is empty.
  void restore(QWidget* root, QAbstractScrollArea* around = nullptr) const;
  bool empty() const { return scrolls_.empty() && selections_.empty() && currents_.empty() && !focus_.held; }

  struct Step {
    QString className;
    QString name;
    int rank = 0;
    bool operator==(const Step&) const = default;
  };
  using Path = std::vector<Step>;  // empty: the root itself
  struct Scroll {
    Path path;
    bool around = false;  // the scroll area around the root, not one inside it
    int vertical = 0;
    int horizontal = 0;
  };
  // A text view's selection (a QTextEdit, a QPlainTextEdit or a MarkdownView): where it started
  // and where it ends, as offsets into its text.
  struct Selection {
    Path path;
    int anchor = 0;
    int position = 0;
  };
  // An item view's current cell and the rows selected in it.
  struct Current {
    Path path;
    int row = -1;
    int column = -1;
    std::vector<int> selectedRows;
  };
  // The control with the keyboard focus; inside a LazyList's row: the list, the item and the
  // path below that item's widget.
  struct Focus {
    bool held = false;
    Path path;
    int item = -1;
    Path inItem;
  };

 private:
  std::vector<Scroll> scrolls_;
  std::vector<Selection> selections_;
  std::vector<Current> currents_;
  Focus focus_;
};

}  // namespace vellumar
