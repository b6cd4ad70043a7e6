# The model file formats: filled in next.
