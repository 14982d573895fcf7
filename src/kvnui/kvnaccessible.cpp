/*
 * Answers Qt's accessibility requests for the client's own controls and sends the matching events.
 * Qt calls KvnAccessible with an object, and the object's type decides which interface is made.
 * Buttons and tiles are plain widgets with a press action, while the tab bar and the grid make
 * their children on demand through TChildIds. A child holds a guarded pointer to its control and a
 * page or row number, and reads the control anew on each request, so it has no copy that could go
 * stale. Child numbers in events must follow the same numbering as child() of the control's
 * interface.
 */
#include "kvnui/kvnaccessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QTextDocumentFragment>
#include <algorithm>
#include <vector>

#include "kvnui/kvnbutton.h"
#include "kvnui/kvngrid.h"
#include "kvnui/kvntabbar.h"
#include "kvnui/kvntile.h"

namespace kvn {

namespace {

// Tooltips may hold markup, which would otherwise be read out tag by tag: "<b>Save</b>" becomes
// "Save". Text that does not look like markup skips the HTML parser, which would fold its line
// breaks and runs of spaces.
QString PlainOf(const QString& text) {
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// A button or tile: a push button whose press action clicks it.
template <class Control>
class TPressAccessible : public QAccessibleWidget {
  public:
    explicit TPressAccessible(Control* control) : QAccessibleWidget(control, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        // A name set with setAccessibleName wins, as the base class returns it. The control's own
        // name is the fallback.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return Name();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        // The press action stands first; the base adds what it offers for a widget that can take
        // the focus.
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }
    // Pressing goes through the control's click(), so for a TKvnButton a disabled button ignores
    // it just as it ignores the keyboard.
    void doAction(const QString& action) override {
        if (action == pressAction())
            Self()->click();
        else
            QAccessibleWidget::doAction(action);
    }

  private:
    // The cast holds because the constructor takes nothing but a Control.
    Control* Self() const { return static_cast<Control*>(widget()); }
    QString Name() const;
};

// Name() has no general definition, so a new control type needs its own specialization here,
// placed before KvnAccessible makes use of the template.
template <>
QString TPressAccessible<TKvnButton>::Name() const {
    return ButtonName(Self()->Caption(), *Self());
}

// A tile reads as its figure and caption ("3 Kunden verbunden").
template <>
QString TPressAccessible<TKvnTile>::Name() const {
    return Self()->Value() + QLatin1Char(' ') + Self()->Caption();
}

// One tab of the tab bar; it lives as long as the bar's interface.
class TTabAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    // The page is the bar's own page number, not the position among the tabs that show.
    TTabAccessible(TKvnTabBar* bar, int page) : bar_(bar), page_(page) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    // Becomes false when the bar is gone or has shrunk: with 3 pages left, the interface of page 3
    // is invalid, though it stays registered and can turn valid again if a page is added.
    bool isValid() const override { return bar_ && page_ < bar_->PageCount(); }
    // A tab is no QObject of its own, so events about it have to name the bar and a child number,
    // as AnnounceFocusedChild does.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && bar_ ? bar_->PageCaption(page_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    // Accessibility wants screen coordinates, while TabRect is in those of the bar; only the
    // corner needs mapping, as the size stays the same.
    QRect rect() const override {
        if (!bar_) return {};
        const QRect tab = bar_->TabRect(page_);
        return QRect(bar_->mapToGlobal(tab.topLeft()), tab.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!bar_) return s;
        const bool current = bar_->CurrentPage() == page_;
        // Pages without a caption are left out of the bar's children, but a tool may still hold an
        // interface it got while the caption was there.
        s.invisible = bar_->PageCaption(page_).isEmpty() || !bar_->isVisible();
        s.focusable = true;
        s.selectable = true;
        s.selected = current;
        // The keyboard focus belongs to the bar as a widget; its current tab stands in for it.
        s.focused = current && bar_->hasFocus();
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        // Another action name, or a bar that is gone, makes this do nothing.
        if (bar_ && action == pressAction()) bar_->SelectPage(page_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    // Turns null when the bar is destroyed, which the tests on bar_ in the methods above rely on.
    QPointer<TKvnTabBar> bar_;
    int page_;
};

// Children made on demand and kept by their id in Qt's registry until the parent goes.
class TChildIds {
  public:
    // Qt's registry holds the interfaces and this class just their ids, so they must be deleted
    // through the registry, or they would stay there after the parent's interface is gone.
    ~TChildIds() {
        for (QAccessible::Id id : ids_) QAccessible::deleteAccessibleInterface(id);
    }
    // Returns the interface for index, and makes those still lacking up to it. Asking for 2 in an
    // empty list makes 0, 1 and 2, so that the place in ids_ equals the number passed to make.
    // Entries are kept when the control shrinks; their isValid() then tells that they are out of
    // range. A negative index gives null.
    template <class Make>
    QAccessibleInterface* At(int index, const Make& make) {
        if (index < 0) return nullptr;
        while (static_cast<int>(ids_.size()) <= index)
            ids_.push_back(QAccessible::registerAccessibleInterface(make(static_cast<int>(ids_.size()))));
        // The same index yields the same pointer on later calls, and indexOfChild in the parents
        // compares pointers.
        return QAccessible::accessibleInterface(ids_[static_cast<size_t>(index)]);
    }

  private:
    std::vector<QAccessible::Id> ids_;
};

// The tab bar: a page tab list whose children are the tabs that show.
class TTabBarAccessible : public QAccessibleWidget {
  public:
    explicit TTabBarAccessible(TKvnTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}

    int childCount() const override { return static_cast<int>(Shown().size()); }
    // The index counts the tabs that show, but the interface is stored by page number. With
    // captions "A", "" and "C", child 1 is page 2. Thus a tab keeps its interface when a tab
    // before it appears or disappears.
    QAccessibleInterface* child(int index) const override {
        const std::vector<int> shown = Shown();
        if (index < 0 || index >= static_cast<int>(shown.size())) return nullptr;
        return tabs_.At(shown[static_cast<size_t>(index)],
                        [this](int page) { return new TTabAccessible(Bar(), page); });
    }
    // Compares pointers, which works because child() hands out the stored interface rather than a
    // new one. A tab that no longer shows gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        const std::vector<int> shown = Shown();
        // Turns the current page into its place among the tabs that show, since child() expects
        // that. A current page without caption gives no focus child.
        const auto current = std::find(shown.begin(), shown.end(), Bar()->CurrentPage());
        return Bar()->hasFocus() && current != shown.end() ? child(static_cast<int>(current - shown.begin()))
                                                           : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point comes in screen coordinates, and HitTest gets just its x in the bar. A result
        // that is not a page with a caption leads to null.
        const int page = Bar()->HitTest(Bar()->mapFromGlobal(QPoint(x, y)).x());
        const std::vector<int> shown = Shown();
        const auto found = std::find(shown.begin(), shown.end(), page);
        return found == shown.end() ? nullptr : child(static_cast<int>(found - shown.begin()));
    }

  private:
    TKvnTabBar* Bar() const { return static_cast<TKvnTabBar*>(widget()); }
    // Page numbers of the tabs with a caption, in ascending order. It is built anew on each call,
    // so a changed caption or page count shows at once in the child numbering.
    std::vector<int> Shown() const {
        std::vector<int> shown;
        for (int page = 0; page < Bar()->PageCount(); ++page)
            if (!Bar()->PageCaption(page).isEmpty()) shown.push_back(page);
        return shown;
    }
    // Mutable because child() is const but makes interfaces the first time they are asked for.
    mutable TChildIds tabs_;
};

// One data row of the grid: its cells as name, the row actions as its actions.
class TRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    // The row counts data rows from 0, without the header. The interface stands for that position:
    // after new rows arrive it describes whatever is there then.
    TRowAccessible(TKvnGrid* grid, int row) : grid_(grid), row_(row) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    // A row number at or past the count, after the grid got fewer rows, makes the interface
    // invalid without deleting it.
    bool isValid() const override { return grid_ && row_ < grid_->RowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Row; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && grid_ ? grid_->RowText(row_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!grid_) return {};
        // Grid row 0 is the header, so data row 0 is found at grid row 1.
        const QRect first = grid_->CellRect(row_ + 1, 0);
        // The row takes its height from the first cell but its width from the viewport, as the
        // cell alone would cover just column 0.
        const QRect row(first.left(), first.top(), grid_->viewport()->width(), first.height());
        return QRect(grid_->viewport()->mapToGlobal(row.topLeft()), row.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!grid_) return s;
        const bool selected = grid_->SelectedIndex() == row_;
        // The header covers the top kRowHeight pixels of the viewport. A row scrolled beneath it
        // lies within the viewport but can't be seen, so that strip is cut off before the test.
        const QRect shown = grid_->viewport()->rect().adjusted(0, TKvnGrid::kRowHeight, 0, 0);
        s.invisible = !grid_->isVisible();
        s.offscreen = !shown.intersects(grid_->CellRect(row_ + 1, 0));
        s.focusable = true;
        s.selectable = true;
        s.selected = selected;
        // The grid widget has the keyboard focus; the selected row is reported as the focused one.
        s.focused = selected && grid_->hasFocus();
        return s;
    }

    // The actions this row allows, named by their texts.
    QStringList actionNames() const override {
        QStringList names;
        for (int action : Allowed()) names.push_back(grid_->ActionText(action));
        return names;
    }
    // Finds the action by the text that actionNames gave out. Allowed() is asked again, so an
    // action that was switched off since then is not run. If two allowed actions share a text, the
    // first one runs.
    void doAction(const QString& name) override {
        for (int action : Allowed())
            if (grid_->ActionText(action) == name) return grid_->TriggerAction(row_, action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    // Action numbers enabled for this row. The isValid() test also covers a destroyed grid, so
    // both callers may use grid_ inside their loops: without a grid the list is empty.
    std::vector<int> Allowed() const {
        std::vector<int> allowed;
        if (!isValid()) return allowed;
        for (int action = 0; action < grid_->ActionCount(); ++action)
            if (grid_->ActionEnabled(row_, action)) allowed.push_back(action);
        return allowed;
    }

    QPointer<TKvnGrid> grid_;
    int row_;
};

// The grid: a table whose children are its data rows.
class TGridAccessible : public QAccessibleWidget {
  public:
    explicit TGridAccessible(TKvnGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}

    // The header is not counted, so child numbers equal data row indexes. ReportSelection in the
    // grid passes such an index to AnnounceFocusedChild.
    int childCount() const override { return Grid()->RowCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= Grid()->RowCount()) return nullptr;
        return rows_.At(index, [this](int row) { return new TRowAccessible(Grid(), row); });
    }
    // Walks from row 0 and so makes the interfaces of the rows it passes; on a long grid the first
    // search costs accordingly.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        // Without a selection SelectedIndex() is -1, which child() turns into null.
        return Grid()->hasFocus() ? child(Grid()->SelectedIndex()) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = Grid()->viewport()->mapFromGlobal(QPoint(x, y));
        // Rules out the header and points above it; rows scrolled beneath the header would
        // otherwise be found there.
        if (at.y() < TKvnGrid::kRowHeight) return nullptr;
        // A row reaches from its own top to the top of the next. CellRect computes positions from
        // the number alone, so asking for one row past the last is fine. The x position is not
        // looked at.
        for (int row = 0; row < Grid()->RowCount(); ++row)
            if (Grid()->CellRect(row + 1, 0).top() <= at.y() && at.y() < Grid()->CellRect(row + 2, 0).top())
                return child(row);
        return nullptr;
    }

  private:
    TKvnGrid* Grid() const { return static_cast<TKvnGrid*>(widget()); }
    mutable TChildIds rows_;
};

// Qt takes over the new interface. Null means "not one of ours", and Qt goes on to its other
// factories; qobject_cast also gives null for a null object.
QAccessibleInterface* KvnAccessible(const QString&, QObject* object) {
    if (auto* button = qobject_cast<TKvnButton*>(object)) return new TPressAccessible<TKvnButton>(button);
    if (auto* tile = qobject_cast<TKvnTile*>(object)) return new TPressAccessible<TKvnTile>(tile);
    if (auto* bar = qobject_cast<TKvnTabBar*>(object)) return new TTabBarAccessible(bar);
    if (auto* grid = qobject_cast<TKvnGrid*>(object)) return new TGridAccessible(grid);
    return nullptr;
}

}  // namespace

void InstallAccessibleFactory() {
    // The initializer of a local static runs once, however many controls call this; the variable
    // has no other use.
    static const bool installed = [] {
        QAccessible::installFactory(KvnAccessible);
        return true;
    }();
    (void)installed;
}

void AnnounceFocusedChild(QWidget* control, int child) {
    // A child of -1 stands for "no selection". The isActive() test comes before the event is
    // built, so without a listener the call costs next to nothing.
    if (child < 0 || !control->hasFocus() || !QAccessible::isActive()) return;
    // The event may live on the stack, as updateAccessibility does not take it over.
    QAccessibleEvent focus(control, QAccessible::Focus);
    focus.setChild(child);
    QAccessible::updateAccessibility(&focus);
}

// Unlike the focus event this needs no keyboard focus, since a name can change on a control the
// user is not in. Call it after the new name is stored, because a listener may ask for the name at
// once.
void AnnounceNameChange(QWidget* control) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent changed(control, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

// One letter or digit makes the caption count as words: "+1" stays "+1", while "+" with the
// tooltip "Add" is read as "Add". An empty caption also falls back to the tooltip. Without a
// tooltip the caption is returned as it is, even if it is just a symbol.
QString ButtonName(const QString& caption, const QWidget& button) {
    const bool words =
        std::any_of(caption.begin(), caption.end(), [](QChar c) { return c.isLetterOrNumber(); });
    if (words || button.toolTip().isEmpty()) return caption;
    return PlainOf(button.toolTip());
}

}  // namespace kvn
