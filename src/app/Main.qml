import QtQuick
import QtQuick.Controls
import Quorvel
ApplicationWindow { visible: true; width: 300; height: 200
  Probe { id: p }
  Text { text: p.text; Component.onCompleted: { console.log("TEXT", p.text); Qt.callLater(Qt.quit) } } }
