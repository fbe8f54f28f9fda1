#!/bin/sh
# Builds the seed corpora of the storage fuzz targets from the engine's own writers, and that of
# script_parse_fuzz from the scripts of tests/script, and a few templates for value_template_fuzz:
#
#   fuzz/make_seeds.sh <fuzz build folder> [<corpus folder>]
#
# The corpus folder (default: <build folder>/fuzz-corpus) receives bank_file_fuzz/,
# compressed_bank_fuzz/, structured_storage_fuzz/, unitary_data_file_fuzz/, decl_record_fuzz/,
# list_page_fuzz/, script_parse_fuzz/, value_template_fuzz/, picture_import_fuzz/,
# bitmap_cell_fuzz/, image_cell_fuzz/, picture_files_fuzz/, video_frame_fuzz/, transport_frame_fuzz/,
# form_exchange_fuzz/, form_resource_fuzz/, entity_tree_fuzz/, form_tree_fuzz/, entity_clipboard_fuzz/,
# server_connection_fuzz/, device_reply_fuzz/,
# files_lst_fuzz/, session_layout_fuzz/, ds_records_fuzz/, formula_insert_fuzz/,
# route_filter_fuzz/, designer_state_fuzz/, const_source_fuzz/, script_text_fuzz/,
# script_store_fuzz/, form_configuration_fuzz/ and scheme_file_fuzz/.
# Start each target with an empty work folder first (new inputs go there) and its seed folder second, e.g.
#
#   <build>/bin/bank_file_fuzz -max_total_time=600 work/ <build>/fuzz-corpus/bank_file_fuzz
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <fuzz build folder> [<corpus folder>]" >&2
  exit 2
fi
build=$1
corpus=${2:-$build/fuzz-corpus}
ninja -C "$build" fuzz_seed_corpus
mkdir -p "$corpus"
"$build/bin/fuzz_seed_corpus" "$corpus"
for target in bank_file_fuzz compressed_bank_fuzz structured_storage_fuzz unitary_data_file_fuzz decl_record_fuzz list_page_fuzz \
    script_parse_fuzz value_template_fuzz picture_import_fuzz bitmap_cell_fuzz image_cell_fuzz picture_files_fuzz video_frame_fuzz \
    transport_frame_fuzz form_exchange_fuzz form_resource_fuzz entity_tree_fuzz form_tree_fuzz entity_clipboard_fuzz \
    server_connection_fuzz device_reply_fuzz \
    files_lst_fuzz session_layout_fuzz ds_records_fuzz \
    formula_insert_fuzz route_filter_fuzz designer_state_fuzz const_source_fuzz script_text_fuzz \
    script_store_fuzz form_configuration_fuzz scheme_file_fuzz; do
  echo "$corpus/$target: $(ls "$corpus/$target" | wc -l) seeds"
done
