// Does nothing and returns 0, which main yields without a return.
int main(){}
