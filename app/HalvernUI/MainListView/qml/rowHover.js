.pragma library
// Where the monitor rows last saw the pointer (as a row took the hover or the pointer moved
// on one), in scene coordinates, shared by every row: a row that takes the hover with the
// pointer still there has moved under a pointer that did not. None since the list last
// showed: its rows may have come under a pointer at rest.
var pointer = null
