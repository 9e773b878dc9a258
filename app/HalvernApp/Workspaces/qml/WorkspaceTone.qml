// The colour of a tone name of the workspace models.
import QtQuick
import Halvern.Design

QtObject {
    function color(name) {
        switch (name) {
        case "green": return HalvernDesign.statusSuccess
        case "orange": return HalvernDesign.statusWarning
        case "red": return HalvernDesign.statusError
        case "blue": return HalvernDesign.statusReady
        case "accent": return HalvernDesign.accent
        }
        return HalvernDesign.textSecondary
    }
}
