// A folder that no layer names.
int unplaced();
