# The model views stand on the charts (their arrow routines) and through them on the reports,
# the designers and every layer below.
target_link_libraries(views PUBLIC charts)
