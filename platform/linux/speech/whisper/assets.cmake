# The model assets: filled in next.
