#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextEdit>
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kvnlang/kvnlang.h"
#include "kvnui/kvnbutton.h"
#include "kvnui/kvngrid.h"
#include "kvnui/kvntile.h"
#include "kvnui/qtext.h"

namespace kvntest {

// Whether a text shown in English still looks German: umlauts, ß, or a common German word.
// Words that are English as well ("in", "an", "so", "Name", "Server", "Status") are left out.
inline bool LooksGerman(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(
            "[äöüÄÖÜß]|\\b(nicht|der|die|das|den|dem|des|und|ist|sind|bitte|Bitte|mit|für|ein|eine|"
            "einen|einer|kein|keine|wird|werden|wurde|oder|auf|von|vom|zum|zur|noch|nur|auch|bei|"
            "nach|über|unter|als|wenn|dann|jetzt|dieser|diese|dieses|diesen|hier|alle|sich|wieder|"
            "schon|neue|neuer|gibt|kann|muss|Kunde|Kunden|Verbindung|Verbindungen|Passwort|Benutzer|"
            "Benutzername|Abbrechen|Schließen|Speichern|Ja|Nein|Anmelden|Abmelden|Anmeldung|"
            "Zugangsdaten|Schlüssel|Fehler|Datei|Techniker|Freigabe|Einstellungen|Sicherung|"
            "Protokoll|Richtlinie|Rechte|Konto|Zeit|Tage|Stunden|Minuten|Sekunden|heute|läuft|"
            "Beenden|Weiter|Zurück|Hinweis|Löschen|Ändern|Neu|aus|frei|Seit|seit|Dauer|gespeichert|"
            "verbunden|getrennt|wartet|Anfrage|Zweiter|Faktor|fehlt|Haken)\\b"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}

// Reads every text of every visible top-level window (captions, labels, buttons, group boxes,
// placeholders, tooltips, list and grid cells, tab captions, message boxes) and keeps the ones that
// still look German. Names the server sends (customers, accounts, demo data) are allowed: each
// allowed name is cut out of a text before it is judged.
class TGermanWalk {
  public:
    struct TFind {
        QString window, text;
    };

    explicit TGermanWalk(QStringList allowed) : allowed_(std::move(allowed)) {
        // Longest first, so that a name containing another is cut out whole.
        std::sort(allowed_.begin(), allowed_.end(),
                  [](const QString& a, const QString& b) { return a.size() > b.size(); });
    }

    void Look() {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible()) LookAt(top);
    }

    size_t Windows() const { return windows_.size(); }
    const std::set<QString>& WindowNames() const { return windows_; }
    size_t Texts() const { return texts_.size(); }
    const std::vector<TFind>& Finds() const { return finds_; }
    std::string Report() const {
        std::string out;
        for (const TFind& f : finds_)
            out += "  [" + f.window.toStdString() + "] " + f.text.toStdString() + "\n";
        return out;
    }

  private:
    void LookAt(QWidget* top) {
        const QString window =
            QString::fromLatin1(top->metaObject()->className()) + " \"" + top->windowTitle() + "\"";
        windows_.insert(window);
        Add(window, top->windowTitle());
        Widget(window, top);
        for (QWidget* w : top->findChildren<QWidget*>())
            if (w->window() == top && w->isVisibleTo(top)) Widget(window, w);  // other windows on their own
    }

    void Widget(const QString& window, QWidget* w) {
        Add(window, w->toolTip());
        if (auto* label = qobject_cast<QLabel*>(w)) Add(window, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w)) Add(window, button->text());
        if (auto* group = qobject_cast<QGroupBox*>(w)) Add(window, group->title());
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            Add(window, edit->placeholderText());
            if (edit->isReadOnly()) Add(window, edit->text());
        }
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) Add(window, plain->toPlainText());
        if (auto* rich = qobject_cast<QTextEdit*>(w)) Add(window, rich->toPlainText());
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i) Add(window, combo->itemText(i));
        if (auto* list = qobject_cast<QListWidget*>(w))
            for (int i = 0; i < list->count(); ++i) Add(window, list->item(i)->text());
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i) Add(window, tabs->tabText(i));
        if (auto* menu = qobject_cast<QMenu*>(w))
            for (QAction* action : menu->actions()) Add(window, action->text());
        if (auto* tile = qobject_cast<kvn::TKvnTile*>(w)) Add(window, tile->Caption());
        if (auto* button = qobject_cast<kvn::TKvnButton*>(w)) Add(window, button->Caption());
        if (auto* grid = qobject_cast<kvn::TKvnGrid*>(w)) {
            for (int c = 0; c < grid->ColumnCount(); ++c) Add(window, grid->Title(c));
            if (grid->RowCount() == 0) Add(window, kvn::TQ(grid->EmptyText()));
            for (const auto& row : grid->Rows())
                for (const std::string& cell : row) Add(window, kvn::TQ(cell));  // as the grid paints it
        }
    }

    void Add(const QString& window, const QString& text) {
        if (text.trimmed().isEmpty()) return;
        // A text panel (the log) is judged line by line.
        for (const QString& line : text.split('\n')) {
            if (line.trimmed().isEmpty() || !texts_.insert({window, line}).second) continue;
            QString judged = line;
            for (const QString& name : allowed_) judged.replace(name, QStringLiteral("·"));
            if (LooksGerman(judged)) finds_.push_back({window, line});
        }
    }

    QStringList allowed_;
    std::set<QString> windows_;
    std::set<std::pair<QString, QString>> texts_;
    std::vector<TFind> finds_;
};

}  // namespace kvntest
