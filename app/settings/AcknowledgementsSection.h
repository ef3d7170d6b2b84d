// The last section of the settings window: "Acknowledgements", one row a credit with its title, its
// note, a link to its source and its licence folded away until opened (selectable, so it can be
// copied). Main thread.
#pragma once

#include "app/settings/FormSection.h"

namespace vl {

class AcknowledgementsSection : public FormSection {
    Q_OBJECT

public:
    explicit AcknowledgementsSection(QWidget* parent = nullptr);
};

} // namespace vl
