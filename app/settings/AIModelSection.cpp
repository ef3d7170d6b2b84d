/*
 * Builds the assistant's server settings: the address, the model with a Find models button, the
 * API key with Save and Remove, where requests go, and a footer for problems. User edits go
 * straight to AISettings. AISettings signals drive the `follow*` methods, which write settings
 * back into the widgets only where they differ, so typing is not disturbed. The constructor runs
 * all four `follow*` methods once to fill the widgets from the current settings.
 */
#include "app/settings/AIModelSection.h"

#include "app/assistant/AISettings.h"
#include "app/settings/FormSection.h"
#include "app/ui/Theme.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {
namespace {

// Width of the title column. Captions and the key's action line are indented by it plus the 8 px
// spacing, so they line up under the controls.
constexpr int aiRowTitleWidth = 104;

QLabel* aiRowTitle(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setFont(Theme::font(TextStyle::body));
    title->setFixedWidth(aiRowTitleWidth);
    return title;
}

// A small caption under a row's control, lined up with the control.
QLabel* aiRowCaption(const QString& objectName, QWidget* parent) {
    auto* caption = new QLabel(parent);
    caption->setObjectName(objectName);
    caption->setFont(Theme::font(TextStyle::footnote));
    caption->setWordWrap(true);
    caption->setContentsMargins(aiRowTitleWidth + 8, 0, 0, 0);
    // The text can be selected, so a message can be copied out.
    caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return caption;
}

void tintLabel(QLabel& label, const QColor& colour) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

// A row: the title at the left, the controls beside it, and the captions below.
QWidget* aiRow(const QString& title, std::initializer_list<QWidget*> controls,
               std::initializer_list<QLabel*> captions, QWidget*& titleLabel) {
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* titleText = aiRowTitle(title, row);
    // The first control becomes the label's buddy, so `controls` must not be empty.
    titleText->setBuddy(*controls.begin());
    // Also handed back through the out parameter; the callers here pass one variable and do not
    // read it.
    titleLabel = titleText;
    line->addWidget(titleLabel);
    bool first = true;
    for (QWidget* control : controls) {
        // The controls are made without a parent and reparented into the row here.
        control->setParent(row);
        // The first control takes the spare width; the buttons keep their size hint.
        line->addWidget(control, first ? 1 : 0);
        first = false;
    }
    column->addLayout(line);
    for (QLabel* caption : captions) {
        caption->setParent(row);
        column->addWidget(caption);
    }
    return row;
}

} // namespace

AIModelSection::AIModelSection(AISettings& settings, QWidget* parent) : QWidget(parent), settings_(settings) {
    setObjectName("settings.ai");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    section_ = new FormSection("AI model", this);
    section_->setObjectName("settings.aiModel");
    column->addWidget(section_);

    QWidget* title = nullptr;
    address_ = new QLineEdit;
    address_->setObjectName("settings.ai.address");
    address_->setFont(Theme::font(TextStyle::body));
    address_->setPlaceholderText(QString::fromUtf8(AISettings::defaultEndpointURL.data(),
                                                   qsizetype(AISettings::defaultEndpointURL.size())));
    address_->setAccessibleName("Server address");
    address_->setAccessibleDescription("The address of an OpenAI-compatible server, with its /v1 path");
    section_->addRow(aiRow("Server address", {address_}, {}, title));
    // `textEdited` fires only on user edits and not on `setText`, so `followFields` writing the
    // value back does not call `setEndpointURL` again.
    connect(address_, &QLineEdit::textEdited, this,
            [this](const QString& text) { settings_.setEndpointURL(text); });

    model_ = new QComboBox;
    model_->setObjectName("settings.ai.model");
    model_->setEditable(true);
    // Typed text is never added to the list; the list comes only from the server check in
    // `followCheck`.
    model_->setInsertPolicy(QComboBox::NoInsert);
    model_->setFont(Theme::font(TextStyle::body));
    model_->lineEdit()->setPlaceholderText("The server's model id");
    model_->setAccessibleName("Model");
    model_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    model_->setMinimumContentsLength(12);
    findModels_ = new QPushButton("Find models");
    findModels_->setObjectName("settings.ai.findModels");
    findModels_->setAccessibleDescription("Asks the server which models it offers");
    check_ = aiRowCaption("settings.ai.check", nullptr);
    section_->addRow(aiRow("Model", {model_, findModels_}, {check_}, title));
    // `editTextChanged` also fires on `setEditText`; the inequality keeps `followFields` from
    // writing the same model back into the settings.
    connect(model_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (text != settings_.endpointModel()) settings_.setEndpointModel(text);
    });
    // The outcome arrives later through `checkChanged`, which calls `followCheck`.
    connect(findModels_, &QPushButton::clicked, this, [this] { settings_.checkEndpoint(); });

    key_ = new QLineEdit;
    key_->setObjectName("settings.ai.key");
    key_->setEchoMode(QLineEdit::Password);
    key_->setFont(Theme::font(TextStyle::body));
    key_->setAccessibleName("API key");
    saveKey_ = new QPushButton("Save");
    saveKey_->setObjectName("settings.ai.saveKey");
    saveKey_->setAccessibleDescription("Stores the key in the keyring");
    removeKey_ = new QPushButton("Remove");
    removeKey_->setObjectName("settings.ai.removeKey");
    removeKey_->setAccessibleDescription("Deletes the stored key");
    keyStatus_ = aiRowCaption("settings.ai.keyStatus", nullptr);
    // The margin is cleared because the action line below supplies the indent.
    keyStatus_->setContentsMargins(0, 0, 0, 0);
    // The field takes the whole width; where the key lies, and its two buttons, go on the line below.
    auto* keyRow = aiRow("API key", {key_}, {}, title);
    auto* keyActions = new QHBoxLayout;
    keyActions->setContentsMargins(aiRowTitleWidth + 8, 0, 0, 0);
    keyActions->setSpacing(6);
    keyStatus_->setParent(keyRow);
    saveKey_->setParent(keyRow);
    removeKey_->setParent(keyRow);
    keyActions->addWidget(keyStatus_, 1);
    keyActions->addWidget(removeKey_);
    keyActions->addWidget(saveKey_);
    // The row's layout is the `QVBoxLayout` built by `aiRow`, so the action line goes under the
    // field.
    static_cast<QVBoxLayout*>(keyRow->layout())->addLayout(keyActions);
    section_->addRow(keyRow);
    // Tab goes as the eye does: the field, then Remove and Save below it.
    setTabOrder(key_, removeKey_);
    setTabOrder(removeKey_, saveKey_);
    connect(key_, &QLineEdit::textChanged, this, &AIModelSection::followKey);
    // Enter in the field presses Save, whose handler ignores blank text.
    connect(key_, &QLineEdit::returnPressed, saveKey_, &QPushButton::click);
    connect(saveKey_, &QPushButton::clicked, this, [this] {
        // A key of only whitespace is not sent.
        if (key_->text().trimmed().isEmpty()) return;
        settings_.saveAPIKey(key_->text());
        key_->clear(); // the key is not kept on screen once it is on its way to the store
        followKey();
    });
    connect(removeKey_, &QPushButton::clicked, this, [this] {
        settings_.removeAPIKey();
        followKey();
    });

    // The text is filled in by `followFields`.
    privacy_ = section_->addValueRow("Requests go to", QString());
    privacy_->setObjectName("settings.ai.privacy");

    // The footer carries the readiness problem; `problem()` returns it.
    section_->footer().setObjectName("settings.aiProblem");
    section_->footer().setFont(Theme::font(TextStyle::footnote));

    connect(&settings_, &AISettings::endpointURLChanged, this, &AIModelSection::followFields);
    connect(&settings_, &AISettings::endpointModelChanged, this, &AIModelSection::followFields);
    connect(&settings_, &AISettings::checkChanged, this, &AIModelSection::followCheck);
    connect(&settings_, &AISettings::keyChanged, this, &AIModelSection::followKey);
    // A key change updates both the key line and the fields, including the privacy row.
    connect(&settings_, &AISettings::keyChanged, this, &AIModelSection::followFields);
    connect(&settings_, &AISettings::readinessChanged, this, &AIModelSection::followReadiness);
    followFields();
    followCheck();
    followKey();
    followReadiness();
}

QLabel& AIModelSection::problem() const {
    return section_->footer();
}

void AIModelSection::followFields() {
    // Setting only on a difference keeps the cursor and the text as they are when the user's own
    // edit comes back unchanged.
    if (address_->text() != settings_.endpointURL()) address_->setText(settings_.endpointURL());
    if (model_->currentText() != settings_.endpointModel()) model_->setEditText(settings_.endpointModel());
    const std::optional<ModelPrivacy> where = settings_.privacy();
    // Shows a dash when the settings report no privacy.
    const std::string_view label = where ? privacyLabel(*where) : std::string_view("—");
    privacy_->setText(QString::fromUtf8(label.data(), qsizetype(label.size())));
    followReadiness();
}

void AIModelSection::followCheck() {
    // While a check runs, the button is disabled, so this form starts no second check.
    findModels_->setEnabled(!settings_.isChecking());
    const QString typed = model_->currentText();
    // The list is replaced only after a finished check that offered models; an empty answer keeps
    // the earlier items.
    if (!settings_.isChecking() && !settings_.offeredModels().empty()) {
        // The server's list under the field, the typed text kept.
        const QSignalBlocker quiet(model_);
        model_->clear();
        for (const std::string& id : settings_.offeredModels()) model_->addItem(QString::fromStdString(id));
        // No item is picked; the text the user typed is put back.
        model_->setCurrentIndex(-1);
        model_->setEditText(typed);
    }
    check_->setText(settings_.checkText());
    // The caption is hidden while empty, so the row leaves no blank line.
    check_->setVisible(!check_->text().isEmpty());
    // Orange only for a finished check that found the endpoint unavailable. The case where no
    // model id is set but the server did offer models is not tinted, since that check still
    // produced a list to pick from.
    const bool refused = settings_.lastCheck() && !settings_.lastCheck()->isAvailable() &&
                         !settings_.isChecking() &&
                         !(settings_.endpoint() && settings_.endpoint()->modelID.empty() &&
                           !settings_.offeredModels().empty());
    tintLabel(*check_, refused ? Theme::orange() : Theme::secondaryText());
}

void AIModelSection::followKey() {
    const bool busy = settings_.keyBusy();
    // Save needs non-blank text and no key operation in progress; Remove needs a stored key.
    saveKey_->setEnabled(!busy && !key_->text().trimmed().isEmpty());
    removeKey_->setEnabled(!busy && settings_.hasAPIKey());
    key_->setPlaceholderText(settings_.hasAPIKey() ? "A new key replaces the stored one"
                                                   : "Needed by hosted servers");
    QString text;
    QColor colour = Theme::secondaryText();
    // In order: an error in red, a blank line while reading, "Saving…" while busy, the stored
    // key's status, and otherwise "No key stored".
    if (!settings_.keyError().isEmpty()) {
        text = settings_.keyError();
        colour = Theme::red();
    } else if (settings_.keyState() == AISettings::KeyState::reading) {
        text = QString();
    } else if (busy) {
        text = QStringLiteral("Saving…");
    } else if (settings_.hasAPIKey()) {
        text = settings_.keyStatusText();
    } else {
        text = QStringLiteral("No key stored");
    }
    keyStatus_->setText(text);
    tintLabel(*keyStatus_, colour);
}

void AIModelSection::followReadiness() {
    // With no problem, the footer is set to an empty string.
    section_->setFooter(settings_.problem().value_or(QString()));
}

} // namespace vl
