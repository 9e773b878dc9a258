.pragma library
// Where the pointer was when a monitor row last took the hover, in scene coordinates,
// shared by every row: a row that takes the hover with the pointer still there has moved
// under a pointer that did not.
var pointer = null
