int kvStdTypesPlaceholder;
