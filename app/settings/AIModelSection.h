// The settings window's "AI model" section over the assistant's model settings: the server's address,
// its model (typed, or picked from the list "Find models" asks the server for, with the answer's
// sentence below), the API key (Save writes it to the keyring, Remove deletes it; the line below says
// where it lies), where requests go, and under the group what keeps the assistant from running, in
// the secondary style. Every field writes through to the settings as it is typed. Main thread.
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vl {

class AISettings;
class FormSection;

class AIModelSection : public QWidget {
    Q_OBJECT

public:
    explicit AIModelSection(AISettings& settings, QWidget* parent = nullptr);

    QLineEdit& address() const { return *address_; }
    QComboBox& model() const { return *model_; }
    QPushButton& findModels() const { return *findModels_; }
    QLabel& checkLine() const { return *check_; }
    QLineEdit& keyField() const { return *key_; }
    QPushButton& saveKey() const { return *saveKey_; }
    QPushButton& removeKey() const { return *removeKey_; }
    QLabel& keyLine() const { return *keyStatus_; }
    QLabel& privacy() const { return *privacy_; }
    QLabel& problem() const;

private:
    void followFields();
    void followCheck();
    void followKey();
    void followReadiness();

    AISettings& settings_;
    FormSection* section_;
    QLineEdit* address_;
    QComboBox* model_;
    QPushButton* findModels_;
    QLabel* check_;
    QLineEdit* key_;
    QPushButton* saveKey_;
    QPushButton* removeKey_;
    QLabel* keyStatus_;
    QLabel* privacy_;
};

} // namespace vl
